vantory_bench(app_startup DEPS app_lib)
target_include_directories(app_startup_bench PRIVATE ${CMAKE_SOURCE_DIR}/pistara/include)
