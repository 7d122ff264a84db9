# Read by llama.cpp's project() when scripts/setup builds it: once its targets
# exist, the llama library compiles in batches of 16 files. Its ~150 model
# files each parse the same large headers again; a batch parses them once, and
# the library builds in well under half the CPU time. Two model files define
# the same static helper (ggml_view_2d_slice, in gemma3n.cpp and gemma4.cpp),
# so those two compile on their own.
function(brevicanto_llama_batches)
  set_target_properties(llama PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  set_source_files_properties("${CMAKE_SOURCE_DIR}/src/models/gemma3n.cpp" "${CMAKE_SOURCE_DIR}/src/models/gemma4.cpp"
    TARGET_DIRECTORY llama PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL brevicanto_llama_batches)
