# The installer's handle services over a file that a tool holds: the tools
# run the installer's own checks on what they opened.
add_library(kv_toolhandles STATIC tool_handles.cc)
target_link_libraries(kv_toolhandles PUBLIC kv_roomy kvcore kv_toolfiles)
