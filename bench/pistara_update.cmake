vantory_bench(pistara_update DEPS pistara_core)
