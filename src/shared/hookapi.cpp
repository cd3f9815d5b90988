/*
 * Finds a loaded module by the address of its ELF header through dl_iterate_phdr, reads the
 * string, symbol and relocation tables from its dynamic section, and rewrites the GOT slots
 * through which it imports named functions from one needed library. GetNamedImportDescriptor
 * confirms that the module has a DT_NEEDED entry for the library. HookImportedFunctionsByName then
 * walks the PLT and RELA relocations of jump-slot and glob-dat type, matches each symbol name
 * against the pairs and stores the replacement through WriteSlot. WriteSlot makes a read-only page
 * writable only for the moment of the store. The previous entry point is handed back, resolved
 * through dlsym when lazy binding still left it pointing into the module's own PLT.
 */
#include "shared/hookapi.h"

#include "shared/trace.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// What dl_iterate_phdr knows about one loaded module.
struct ModuleInfo
{
    uintptr_t bias = 0;  // load bias (dlpi_addr)
    uintptr_t start = 0; // lowest loaded address
    uintptr_t end = 0;   // end of the highest loaded segment
    // The run-time address of the PT_DYNAMIC segment; it stays null for a module without one, and
    // ReadDynamic then returns only defaults.
    const ElfW(Dyn) * dynamic = nullptr;
    const char* name = nullptr;
};

// Carries the header address into the dl_iterate_phdr callback and the matching module back out;
// found stays false when no module matched.
struct FindRequest
{
    uintptr_t header;
    ModuleInfo info;
    bool found = false;
};

// Called by dl_iterate_phdr once per loaded module. Its span is the union of its PT_LOAD segments,
// and returning 1 stops the iteration at the first module whose span holds the header address.
int FindByHeader(dl_phdr_info* info, size_t, void* data)
{
    auto* request = static_cast<FindRequest*>(data);
    ModuleInfo module;
    module.bias = info->dlpi_addr;
    module.name = info->dlpi_name;
    bool first = true;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD) {
            uintptr_t start = info->dlpi_addr + ph.p_vaddr;
            uintptr_t end = start + ph.p_memsz;
            // first lets the first PT_LOAD segment set both bounds; e.g. segments at bias+0x0
            // (0x1000 bytes) and bias+0x3000 (0x500 bytes) give the span bias to bias+0x3500.
            if (first || start < module.start)
                module.start = start;
            if (first || end > module.end)
                module.end = end;
            first = false;
        } else if (ph.p_type == PT_DYNAMIC) {
            module.dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + ph.p_vaddr);
        }
    }
    // The ELF header lies at the start of the first loaded page.
    uintptr_t pageMask = ~static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE) - 1);
    // !first skips modules with no PT_LOAD segment, whose bounds are still 0. The header must also
    // share a page with the lowest loaded address and lie inside the span.
    if (!first && (module.start & pageMask) == (request->header & pageMask) &&
        request->header >= module.start && request->header < module.end) {
        request->info = module;
        request->found = true;
        return 1;
    }
    return 0;
}

// Returns false both for an address inside no loaded module and for one that does not start with
// the ELF magic; info is written only on success.
bool FindModule(const void* module, ModuleInfo& info)
{
    FindRequest request{reinterpret_cast<uintptr_t>(module), {}};
    dl_iterate_phdr(FindByHeader, &request);
    if (!request.found)
        return false;
    // The module must start with the ELF signature, inside what is loaded.
    if (request.header + SELFMAG > request.info.end || std::memcmp(module, ELFMAG, SELFMAG) != 0)
        return false;
    info = request.info;
    return true;
}

// The loader relocates most address entries of .dynamic in place; where it did not (a read-only
// dynamic section) the value is still relative to the load bias.
uintptr_t DynamicAddress(const ModuleInfo& module, ElfW(Addr) value)
{
    // Example: with bias 0x7f0000000000, a raw 0x2000 becomes 0x7f0000002000, while an already
    // relocated 0x7f0000002000 is not below the bias and is kept. With bias 0 every value is kept.
    return value < module.bias ? module.bias + value : value;
}

// Sizes are in bytes, and an absent tag leaves its pointer null or its size 0. pltIsRela starts
// true, so DT_JMPREL is walked as RELA when DT_PLTREL is missing.
struct DynamicTables
{
    const char* strtab = nullptr;
    size_t strsz = 0;
    const ElfW(Sym) * symtab = nullptr;
    const ElfW(Rela) * jmprel = nullptr;
    size_t jmprelSize = 0;
    const ElfW(Rela) * rela = nullptr;
    size_t relaSize = 0;
    bool pltIsRela = true;
};

// Scans up to DT_NULL; a repeated tag overwrites the earlier value.
DynamicTables ReadDynamic(const ModuleInfo& module)
{
    DynamicTables t;
    for (const ElfW(Dyn)* d = module.dynamic; d && d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
        case DT_STRTAB:
            t.strtab = reinterpret_cast<const char*>(DynamicAddress(module, d->d_un.d_ptr));
            break;
        case DT_STRSZ:
            t.strsz = d->d_un.d_val;
            break;
        case DT_SYMTAB:
            t.symtab = reinterpret_cast<const ElfW(Sym)*>(DynamicAddress(module, d->d_un.d_ptr));
            break;
        case DT_JMPREL:
            t.jmprel = reinterpret_cast<const ElfW(Rela)*>(DynamicAddress(module, d->d_un.d_ptr));
            break;
        case DT_PLTRELSZ:
            t.jmprelSize = d->d_un.d_val;
            break;
        case DT_PLTREL:
            // Any other DT_PLTREL value, such as DT_REL, clears the flag, and the hooker then
            // leaves DT_JMPREL alone because its entries lack the Rela layout.
            t.pltIsRela = d->d_un.d_val == DT_RELA;
            break;
        case DT_RELA:
            t.rela = reinterpret_cast<const ElfW(Rela)*>(DynamicAddress(module, d->d_un.d_ptr));
            break;
        case DT_RELASZ:
            t.relaSize = d->d_un.d_val;
            break;
        default:
            break;
        }
    }
    return t;
}

// Symbol 0 is the undefined symbol in every ELF symbol table, and an st_name of 0 means no name.
// Both, and an offset at or past DT_STRSZ, give nullptr.
const char* SymbolName(const DynamicTables& t, uint32_t index)
{
    if (!t.symtab || !t.strtab || index == 0)
        return nullptr;
    ElfW(Word) offset = t.symtab[index].st_name;
    if (offset == 0 || offset >= t.strsz)
        return nullptr;
    return t.strtab + offset;
}

// The protection of the page that holds address, from /proc/self/maps; -1 when unknown.
int PageProtection(uintptr_t address)
{
    // The "e" flag opens the file close-on-exec in glibc.
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps)
        return -1;
    int protection = -1;
    char line[512];
    // Each maps line begins "start-end perms" in hex, and lines that fail to parse are skipped.
    // The first mapping holding the address decides, e.g. "r-xp" gives PROT_READ | PROT_EXEC.
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long long start = 0, end = 0;
        char perms[5] = {};
        if (std::sscanf(line, "%llx-%llx %4s", &start, &end, perms) != 3)
            continue;
        if (address >= start && address < end) {
            protection = (perms[0] == 'r' ? PROT_READ : 0) | (perms[1] == 'w' ? PROT_WRITE : 0) |
                         (perms[2] == 'x' ? PROT_EXEC : 0);
            break;
        }
    }
    std::fclose(maps);
    return protection;
}

// An atomic sequentially consistent store keeps another thread that reads the slot from seeing a
// half-written pointer. A writable page is written directly; any other page is made writable,
// written and then set back to its old protection.
bool WriteSlot(void** slot, void* value)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(slot);
    const int protection = PageProtection(address);
    if (protection >= 0 && (protection & PROT_WRITE)) {
        __atomic_store_n(slot, value, __ATOMIC_SEQ_CST);
        return true;
    }
    const uintptr_t pageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    void* page = reinterpret_cast<void*>(address & ~(pageSize - 1));
    // An unknown protection (-1) fails instead of being guessed, because the old value is needed
    // to restore the page afterwards.
    if (protection < 0 || ::mprotect(page, pageSize, protection | PROT_WRITE) != 0) {
        KV_ERROR("Nelze zmenit ochranu stranky.");
        return false;
    }
    __atomic_store_n(slot, value, __ATOMIC_SEQ_CST);
    ::mprotect(page, pageSize, protection);
    return true;
}

// Example: needed "libc.so.6" matches "LIBC.so.6" and "/usr/lib/libc.so.6" but not "libc.so". Only
// the whole name, or the part after the last slash, compared without regard to case, counts.
bool SameLibraryName(const char* needed, const char* library)
{
    if (strcasecmp(needed, library) == 0)
        return true;
    // A path names the same library as its file name.
    const char* base = std::strrchr(library, '/');
    return base && strcasecmp(needed, base + 1) == 0;
}

} // namespace

// Returns the DT_NEEDED entry itself, inside the module's dynamic section, whose d_val is the
// offset of the needed name in DT_STRTAB. A module without a string table gives nullptr without
// logging or setting errno.
const ElfW(Dyn) * GetNamedImportDescriptor(const void* module, const char* library)
{
    ModuleInfo info;
    if (!module || !library || !FindModule(module, info)) {
        KV_ERROR("Neplatny parametr pro GetNamedImportDescriptor.");
        errno = EINVAL;
        return nullptr;
    }
    DynamicTables tables = ReadDynamic(info);
    if (!tables.strtab)
        return nullptr;
    for (const ElfW(Dyn)* d = info.dynamic; d && d->d_tag != DT_NULL; ++d) {
        // The offset check keeps the name lookup inside the string table.
        if (d->d_tag == DT_NEEDED && d->d_un.d_val < tables.strsz &&
            SameLibraryName(tables.strtab + d->d_un.d_val, library))
            return d;
    }
    return nullptr;
}

bool HookImportedFunctionsByName(const void* module, const char* library, size_t count,
                                 const HookFunctionPair* pairs, void** replaced,
                                 unsigned* replacedCount)
{
    if (!module || !library || count == 0 || !pairs) {
        KV_ERROR("Neplatny parametr pro HookImportedFunctionsByName.");
        errno = EINVAL;
        return false;
    }
    // The outputs are cleared before the module is examined, so every later return leaves nulls
    // and 0 wherever no slot changed.
    if (replaced)
        for (size_t i = 0; i < count; ++i)
            replaced[i] = nullptr;
    if (replacedCount)
        *replacedCount = 0;

    const ElfW(Dyn)* descriptor = GetNamedImportDescriptor(module, library);
    ModuleInfo info;
    if (!descriptor) {
        // Not a loaded module: a failure, not "nothing to replace".
        if (!FindModule(module, info))
            return false;
        // errno 0 marks success with nothing replaced.
        errno = 0;
        return true;
    }
    // GetNamedImportDescriptor already found this module, so this call only fills info.
    FindModule(module, info);
    DynamicTables tables = ReadDynamic(info);
    // The library itself, to find the real entry point of a slot that lazy binding has not
    // resolved yet (such a slot still points back into the module's own PLT).
    // Opened by the name the module needs, which may differ from library in case.
    void* handle = ::dlopen(tables.strtab + descriptor->d_un.d_val, RTLD_LAZY | RTLD_NOLOAD);

    unsigned changed = 0;
    // Walks one relocation table of the given byte size. Only jump-slot and glob-dat relocations
    // hold imported entry points, and at most one pair, the first whose name matches, acts on each
    // relocation.
    auto walk = [&](const ElfW(Rela) * relocations, size_t bytes) {
        if (!relocations)
            return;
        for (size_t r = 0; r < bytes / sizeof(ElfW(Rela)); ++r) {
            const ElfW(Rela)& rel = relocations[r];
            const auto type = ELF64_R_TYPE(rel.r_info);
            if (type != R_X86_64_JUMP_SLOT && type != R_X86_64_GLOB_DAT)
                continue;
            const char* name = SymbolName(tables, static_cast<uint32_t>(ELF64_R_SYM(rel.r_info)));
            if (!name)
                continue;
            for (size_t i = 0; i < count; ++i) {
                const char* wanted = pairs[i].name;
                if (!wanted || wanted[0] != name[0] || strcasecmp(wanted, name) != 0)
                    continue;
                // A pair with a null replacement still claims its name, and the break keeps later
                // pairs of the same name from touching the slot.
                if (!pairs[i].replacement)
                    break;
                // r_offset is relative to the load bias, so adding the bias gives the slot's
                // run-time address.
                void** slot = reinterpret_cast<void**>(info.bias + rel.r_offset);
                void* old = __atomic_load_n(slot, __ATOMIC_SEQ_CST);
                uintptr_t oldAddress = reinterpret_cast<uintptr_t>(old);
                // An old value inside the module's own span is a lazy-binding stub in its PLT, not
                // the function, so dlsym supplies the library's definition instead. Without a
                // handle, or when dlsym fails, the stub address is kept.
                if (oldAddress >= info.start && oldAddress < info.end && handle) {
                    if (void* real = ::dlsym(handle, name))
                        old = real;
                }
                // The compare comes after that resolution, so a slot that already holds the
                // replacement is neither counted nor reported.
                if (old == pairs[i].replacement)
                    break; // already in place
                if (WriteSlot(slot, pairs[i].replacement)) {
                    // A name reached through both a jump slot and a glob-dat slot is written and
                    // counted twice, but replaced[i] keeps the first old value.
                    if (replaced && !replaced[i])
                        replaced[i] = old;
                    ++changed;
                }
                break;
            }
        }
    };
    // DT_JMPREL is walked only in Rela form, while DT_RELA is walked in every case.
    if (tables.pltIsRela)
        walk(tables.jmprel, tables.jmprelSize);
    walk(tables.rela, tables.relaSize);
    // The RTLD_NOLOAD open took a reference only to an already loaded library; it is released once
    // both tables are walked.
    if (handle)
        ::dlclose(handle);
    if (replacedCount)
        *replacedCount = changed;
    errno = 0;
    return true;
}
