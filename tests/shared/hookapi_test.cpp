/*
 * Tests HookImportedFunctionsByName and GetNamedImportDescriptor on two helper libraries. The
 * caller library imports two functions from libkvhooktarget.so: one it only calls, and one whose
 * address it also takes. A hook rewrites the caller's import slots for named functions of a named
 * library and returns the entry points it replaced, which a second call can pass back to restore
 * them. Other tests cover calls that find nothing to replace and arguments that are refused.
 */
#include "shared/hookapi.h"

#include "shared/trace.h"
#include "tracetesthelpers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <dlfcn.h>

using namespace TestHelpers;

extern "C" int KvHookCallerCall();
extern "C" int KvHookCallerCallOther();
extern "C" int (*KvHookCallerAddress())();

namespace {

// Both return values that differ from the real targets' 1 and 10, so each call shows which
// function ran.
int Replacement()
{
    return 2;
}
int OtherReplacement()
{
    return 20;
}

// The base address of the loaded object that holds KvHookCallerCall, which is the module whose
// imports are patched.
const void* CallerModule()
{
    Dl_info info{};
    EXPECT_TRUE(::dladdr(reinterpret_cast<void*>(&KvHookCallerCall), &info));
    return info.dli_fbase;
}

void* RealTarget(const char* name = "KvHookTargetValue")
{
    // RTLD_NOLOAD gives a handle only if the library is already loaded, without loading it.
    // dlclose then drops the reference this dlopen added, while the caller library still keeps the
    // target loaded.
    void* library = ::dlopen("libkvhooktarget.so", RTLD_LAZY | RTLD_NOLOAD);
    void* symbol = library ? ::dlsym(library, name) : nullptr;
    if (library)
        ::dlclose(library);
    return symbol;
}

} // namespace

// The first test runs before the caller has called the function, so its PLT slot is still
// unresolved when lazy binding is on: the replaced entry point must still be the real function.
TEST(HookApi, ImportIsPatchedAndRestored)
{
    const void* module = CallerModule();
    ASSERT_NE(module, nullptr);
    ASSERT_NE(RealTarget(), nullptr);

    const HookFunctionPair pairs[] = {
        {"KvHookTargetValue", reinterpret_cast<void*>(&Replacement)},
        // The first character compares exactly, the rest without regard to case.
        {"KVHOOKTARGETOTHER", reinterpret_cast<void*>(&OtherReplacement)},
    };
    void* replaced[2] = {};
    unsigned count = 0;
    ASSERT_TRUE(
        HookImportedFunctionsByName(module, "LIBKVHOOKTARGET.SO", 2, pairs, replaced, &count))
        << "library names compare without regard to case";
    // The count and the replaced array show that both slots changed, and that they held the real
    // functions' addresses.
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(replaced[0], RealTarget());
    EXPECT_EQ(replaced[1], RealTarget("KvHookTargetOther")) << "not the unresolved PLT stub";
    EXPECT_EQ(KvHookCallerCall(), 2);
    EXPECT_EQ(KvHookCallerCallOther(), 20);
    // The address the caller takes now yields the replacement as well.
    EXPECT_EQ(reinterpret_cast<void*>(KvHookCallerAddress()),
              reinterpret_cast<void*>(&Replacement));
    EXPECT_EQ(reinterpret_cast<int (*)()>(replaced[0])(), 1) << "the old entry point still works";
    EXPECT_EQ(reinterpret_cast<int (*)()>(replaced[1])(), 10);

    // Restoring is another hook that passes the old entry points, and it reports the replacements
    // as what it replaced.
    const HookFunctionPair restore[] = {{"KvHookTargetValue", replaced[0]},
                                        {"KvHookTargetOther", replaced[1]}};
    void* undone[2] = {};
    ASSERT_TRUE(HookImportedFunctionsByName(module, "libkvhooktarget.so", 2, restore, undone));
    EXPECT_EQ(undone[0], reinterpret_cast<void*>(&Replacement));
    EXPECT_EQ(undone[1], reinterpret_cast<void*>(&OtherReplacement));
    EXPECT_EQ(KvHookCallerCall(), 1);
    EXPECT_EQ(KvHookCallerCallOther(), 10);
    EXPECT_EQ(reinterpret_cast<void*>(KvHookCallerAddress()), RealTarget());
}

TEST(HookApi, NothingToReplace)
{
    const void* module = CallerModule();
    struct Case
    {
        const char* library;
        HookFunctionPair pairs[2];
    };
    // The library is not imported, the replacement is null, the name is not imported, or the first
    // letter differs in case, which does not match.
    const Case cases[] = {
        {"libnotimported.so", {{"KvHookTargetValue", reinterpret_cast<void*>(&Replacement)}}},
        {"libkvhooktarget.so", {{"KvHookTargetValue", nullptr}}},
        {"libkvhooktarget.so", {{"NotImportedAtAll", reinterpret_cast<void*>(&Replacement)}}},
        {"libkvhooktarget.so", {{"kvHookTargetValue", reinterpret_cast<void*>(&Replacement)}}},
    };
    for (const Case& c : cases) {
        // Filled with non-null values to show that the call clears them even when it replaces
        // nothing.
        void* replaced[2] = {&module, &module};
        unsigned count = 99;
        EXPECT_TRUE(HookImportedFunctionsByName(module, c.library, 2, c.pairs, replaced, &count))
            << c.library;
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(replaced[0], nullptr);
        EXPECT_EQ(replaced[1], nullptr);
    }
    EXPECT_EQ(KvHookCallerCall(), 1);
    // A descriptor is found by library name only for a library the module imports.
    EXPECT_NE(GetNamedImportDescriptor(module, "libkvhooktarget.so"), nullptr);
    EXPECT_EQ(GetNamedImportDescriptor(module, "libnotimported.so"), nullptr);
}

TEST(HookApi, BadArgumentsAreReported)
{
    CConnectedTrace trace("hookapi", TraceMode::File);
    CTraceObserver observer;
    const void* module = CallerModule();
    HookFunctionPair pair{"KvHookTargetValue", reinterpret_cast<void*>(&Replacement)};
    int notAModule = 0;
    struct Case
    {
        const void* module;
        const char* library;
        size_t count;
        const HookFunctionPair* pairs;
        const char* error;
    };
    const Case cases[] = {
        {nullptr, "libkvhooktarget.so", 1, &pair,
         "Neplatny parametr pro HookImportedFunctionsByName."},
        {module, nullptr, 1, &pair, "Neplatny parametr pro HookImportedFunctionsByName."},
        {module, "libkvhooktarget.so", 0, &pair,
         "Neplatny parametr pro HookImportedFunctionsByName."},
        {module, "libkvhooktarget.so", 1, nullptr,
         "Neplatny parametr pro HookImportedFunctionsByName."},
        {&notAModule, "libkvhooktarget.so", 1, &pair,
         "Neplatny parametr pro GetNamedImportDescriptor."},
    };
    for (const Case& c : cases) {
        observer.lines.clear();
        // errno is cleared so the check sees the value that the failed call sets, EINVAL.
        errno = 0;
        EXPECT_FALSE(HookImportedFunctionsByName(c.module, c.library, c.count, c.pairs));
        EXPECT_EQ(errno, EINVAL);
        // Each refusal logs exactly one error. A pointer that is not a module is caught by
        // GetNamedImportDescriptor, and the other cases by the argument check.
        ASSERT_EQ(observer.lines.size(), 1u);
        EXPECT_EQ(observer.lines[0].type, mtError);
        EXPECT_EQ(observer.lines[0].text, c.error);
    }
    EXPECT_EQ(KvHookCallerCall(), 1);
}
