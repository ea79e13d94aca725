target_sources(kv_virtual PRIVATE virtual_pc.cc)
target_sources(kv_tests PRIVATE virtual_pc_test.cc)
