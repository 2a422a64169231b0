vantory_bench(app_sound DEPS app_lib)
