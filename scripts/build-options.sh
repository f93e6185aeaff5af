# The configure options of the build folder build/, sourced by run.sh and
# test.sh: with the same options, ./test.sh finds built what ./run.sh built.
# No debug information: no stage of test.sh uses it there, and it is a
# third to a half of the compile time (configure a folder of your own for a debugger).
LARK_BUILD_OPTIONS=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLARK_DEBUG_INFO=OFF)
