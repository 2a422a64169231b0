vantory_bench(generate DEPS vuveru_lib)
