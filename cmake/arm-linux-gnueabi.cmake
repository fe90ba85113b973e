# Cross toolchain for the phone's CPU class on Linux user space: armel (ARM926EJ-S, Thumb),
# linked static so qemu-arm runs the programs without a target root, from Debian's
# g++-arm-linux-gnueabi. Used by the "armel" preset, which builds the decision drivers of
# tests/armel; libraries come from the multiarch folder (/usr/lib/arm-linux-gnueabi).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)

set(ARMEL_TARGET_FLAGS "-mthumb -mcpu=arm926ej-s")
set(CMAKE_C_FLAGS_INIT "${ARMEL_TARGET_FLAGS}")
# -Wno-psabi: GCC notes that it passes some structures differently from GCC 6 and older;
# everything here is built by one compiler.
set(CMAKE_CXX_FLAGS_INIT "${ARMEL_TARGET_FLAGS} -Wno-psabi")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
