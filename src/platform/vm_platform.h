// The platform operations the launcher calls, and the start-up glue that reaches them.
//
// Each operation is looked up by name through the lookup function recorded at start-up,
// at its first use, and kept; while the lookup fails it is retried at every call and the
// call yields the result given in vm_ops.def (-1, null, or 0 for free space).
#pragma once

#include "platform/vm_types.h"

#define VM_OP(ret, name, params, args, fail) ret name params;
#define VM_OP_VOID(name, params, args) void name params;
#include "platform/vm_ops.def"
#undef VM_OP
#undef VM_OP_VOID

// The application entry: registers the launcher's callbacks.
void vm_main(void);

// Start-up glue: records the platform's lookup function, then calls vm_main.
extern "C" void vm_app_start(vm_lookup_fn lookup);

// Looks a platform function up by name now, keeping nothing (for optional host functions).
void *vm_platform_lookup(const char *name);

// Forgets every kept operation address, so the next calls look them up again.
// For tests that change the platform's table between runs.
void vm_platform_forget_ops(void);

// For tests only: back to program start, with no lookup function and nothing kept. Every
// operation then yields its failure value until vm_app_start records a lookup again.
void vm_platform_reset(void);
