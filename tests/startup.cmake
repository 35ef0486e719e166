# The start-up tests run these tools as subprocesses.
foreach(_tool telk_startfail telk_display)
  if(TARGET test_core AND TARGET ${_tool})
    add_dependencies(test_core ${_tool})
  endif()
endforeach()
