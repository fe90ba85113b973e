# Cross toolchain for the phone's CPU class (ARM926EJ-S, Thumb), from Debian's
# gcc-arm-none-eabi and newlib. Used by the "arm" preset, which builds the size image.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
# Nothing can run here, and linking needs an entry: compiler checks build libraries only.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(ARM_TARGET_FLAGS "-mthumb -mcpu=arm926ej-s -ffunction-sections -fdata-sections")
set(CMAKE_C_FLAGS_INIT "${ARM_TARGET_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${ARM_TARGET_FLAGS} -fno-exceptions -fno-rtti")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
