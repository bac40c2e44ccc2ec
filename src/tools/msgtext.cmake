# msgtext: catalog messages for shell scripts. It brings its own message display hook.
kv_program(msgtext SOURCES msgtext.cpp LIBS kv_nls)
