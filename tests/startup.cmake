# The start-up and leak suppression tests run these tools as subprocesses.
foreach(_tool telk_startfail telk_display leak_probe)
  if(TARGET test_core AND TARGET ${_tool})
    add_dependencies(test_core ${_tool})
  endif()
endforeach()
