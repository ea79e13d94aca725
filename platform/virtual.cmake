target_sources(kv_virtual PRIVATE virtual_pc.cc)
