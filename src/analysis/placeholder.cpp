// Keeps the analysis library non-empty until its first real module arrives.
namespace {
[[maybe_unused]] int g_analysisPlaceholder = 0;
}
