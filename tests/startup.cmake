# The start-up tests run this tool as a subprocess.
if(TARGET test_core AND TARGET telk_startfail)
  add_dependencies(test_core telk_startfail)
endif()
