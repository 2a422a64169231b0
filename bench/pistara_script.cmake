vantory_bench(pistara_script DEPS pistara_core)
