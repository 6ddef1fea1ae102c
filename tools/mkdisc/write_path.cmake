# cmake -DOUT=file -DBIN=path -P write_path.cmake: writes BIN into OUT.
file(WRITE ${OUT} "${BIN}")
