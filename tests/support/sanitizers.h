// Whether the tests run under AddressSanitizer, which reserves more address
// space than any memory limit a test could set.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define CASTLE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CASTLE_TEST_ASAN 1
#endif
#endif
