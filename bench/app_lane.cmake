vantory_bench(app_lane DEPS app_lib)
