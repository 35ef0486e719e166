# The front end's end-to-end test runs the program through this tool.
if(TARGET test_frontend AND TARGET telk_frames)
  add_dependencies(test_frontend telk_frames)
endif()
