# The front end's and the cartridge's end-to-end tests run the program
# through this tool.
foreach(_t test_frontend test_cartridge)
  if(TARGET ${_t} AND TARGET telk_frames)
    add_dependencies(${_t} telk_frames)
  endif()
endforeach()
