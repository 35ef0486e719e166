# The front end's, the cartridge's and the monitor's end-to-end tests run the program
# through these tools.
foreach(_t test_frontend test_cartridge test_monitor)
  if(TARGET ${_t} AND TARGET telk_frames)
    add_dependencies(${_t} telk_frames telk_input)
  endif()
endforeach()
