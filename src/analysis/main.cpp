// The program entry of Kelvora.
#include "shared/application.h"
#include "shared/trace.h"

#include <cstdio>
#include <link.h>

namespace {

// Stands in for the analysis application until it arrives: says what it does and ends.
class CPlaceholderApplication : public CApplicationInterface
{
public:
    explicit CPlaceholderApplication(const char* productName) : m_productName(productName) {}

    int Run() override
    {
        KV_INFO(m_productName << ": the analysis application is not built yet; nothing to run.");
        std::printf("%s: the trace log is connected and working; the analysis application is not "
                    "built yet, so there is nothing to run. Exiting.\n",
                    m_productName);
        return 0;
    }

private:
    const char* m_productName;
};

std::unique_ptr<CApplicationInterface> MakeApplication(const char* productName, void*)
{
    return std::make_unique<CPlaceholderApplication>(productName);
}

} // namespace

int main()
{
    RegisterApplicationFactory(&MakeApplication);
    // The program's instance: the address of its own ELF header.
    extern const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));
    return RunApplication("Kelvora", const_cast<ElfW(Ehdr)*>(&__ehdr_start));
}
