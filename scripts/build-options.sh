# The configure options of the build folder build/, sourced by run.sh and
# test.sh: with the same options, ./test.sh finds built what ./run.sh built.
# No debug information: no stage of test.sh uses it there, and it is half
# of the compile time (configure build/ yourself for a debugging build).
LARK_BUILD_OPTIONS=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLARK_DEBUG_INFO=OFF)
