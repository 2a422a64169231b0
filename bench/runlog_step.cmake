vantory_bench(runlog_step DEPS app_lib)
