# A test program's files compile in batches of eight: most of a test file's
# compile time is the headers it shares with its neighbours, which a batch
# reads once.
option(VELQUIST_UNITY_TESTS "Compile each test program's files in batches" ON)

function(velquist_batch_test_sources target)
  if(VELQUIST_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()
