#pragma once
// What a timing figure may take in a sanitizer build, whose code runs several times slower: the
// tests that judge the program's timing allow this much more, and no more.
namespace orv::test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// How late the stop bytes of a real-time preset may go out.
inline constexpr double kPresetSlackSeconds = kSanitized ? 0.025 : 0.005;

}  // namespace orv::test
