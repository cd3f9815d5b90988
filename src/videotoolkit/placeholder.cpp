// Keeps the library non-empty until its first module arrives.
namespace {
[[maybe_unused]] int g_videoToolkitPlaceholder = 0;
}
