// Import replacement on ELF: replaces the entry points that a loaded module imports by name (its
// PLT/GOT slots: R_X86_64_JUMP_SLOT and R_X86_64_GLOB_DAT relocations) by other functions, so that
// the module's calls of, say, OutputDebugStringA reach a function of ours first.
//
// A module is identified by the address of its ELF header (what CTraceLog::GetModuleFromAddress
// returns). Done once at start-up, before other threads call the replaced functions. Failures are
// reported through the trace log.
#pragma once

#include <cstddef>
#include <elf.h>
#include <link.h>

struct HookFunctionPair
{
    const char* name;  // the imported function's name
    void* replacement; // nullptr: this pair is skipped
};

// In the module's import slots, replaces the functions named in pairs that it imports through the
// library (its DT_NEEDED entry; names compared without regard to case). replaced, when given,
// receives for each pair the entry point it replaced (nullptr where none); replacedCount the
// number of slots changed. True on success, also when the module does not need the library. On a
// bad argument: an Error, errno EINVAL, false.
bool HookImportedFunctionsByName(const void* module, const char* library, size_t count,
                                 const HookFunctionPair* pairs, void** replaced = nullptr,
                                 unsigned* replacedCount = nullptr);

// The module's DT_NEEDED entry naming library (without regard to case), or nullptr.
const ElfW(Dyn) * GetNamedImportDescriptor(const void* module, const char* library);
