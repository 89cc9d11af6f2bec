# libsodium for the static Windows build, compiled from Debian's source package in
# QUORV_SODIUM_SOURCE as the target quorv_sodium.
#
# Its own build is autotools, which costs minutes per build tree (configure alone runs for over
# a minute against MinGW). Here its minimal library (configure's --enable-minimal) is compiled
# directly instead: the files, the per-file instruction sets and the definitions are those that
# configure and src/libsodium/Makefile.am choose for x86_64-w64-mingw32, recorded for
# bookworm's libsodium 1.0.18 (a different version stops the build, so that the list is
# checked again). CPU features are still picked at run time, as in Debian's own build.
file(STRINGS ${QUORV_SODIUM_SOURCE}/configure.ac sodium_init REGEX "^AC_INIT\\(\\[libsodium\\],\\[")
string(REGEX MATCH "\\[([0-9.]+)\\]" _ "${sodium_init}")
set(sodium_version ${CMAKE_MATCH_1})
if(NOT sodium_version VERSION_EQUAL 1.0.18)
  message(FATAL_ERROR "libsodium ${sodium_version} in ${QUORV_SODIUM_SOURCE}: "
                      "cmake/SodiumFromSource.cmake lists the files of 1.0.18; check them against "
                      "its src/libsodium/Makefile.am")
endif()
file(STRINGS ${QUORV_SODIUM_SOURCE}/configure.ac sodium_library_versions
     REGEX "^SODIUM_LIBRARY_VERSION_(MAJOR|MINOR)=")
foreach(line IN LISTS sodium_library_versions)
  string(REGEX MATCH "^(SODIUM_LIBRARY_VERSION_[A-Z]+)=([0-9]+)" _ "${line}")
  set(${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
endforeach()
set(VERSION ${sodium_version})
set(SODIUM_LIBRARY_MINIMAL_DEF "#define SODIUM_LIBRARY_MINIMAL 1")
# The headers as they are installed: the source's, with version.h made beside export.h.
set(sodium_generated ${CMAKE_BINARY_DIR}/third-party/sodium-include)
file(COPY ${QUORV_SODIUM_SOURCE}/src/libsodium/include/ DESTINATION ${sodium_generated}
     FILES_MATCHING PATTERN "*.h")
configure_file(${QUORV_SODIUM_SOURCE}/src/libsodium/include/sodium/version.h.in
               ${sodium_generated}/sodium/version.h @ONLY)

set(src ${QUORV_SODIUM_SOURCE}/src/libsodium)
# libsodium_la_SOURCES for a minimal build without HAVE_AMD64_ASM and HAVE_AVX_ASM (which
# configure finds only for ELF targets), and randombytes_sysrandom (not Emscripten).
set(sodium_sources
  crypto_aead/chacha20poly1305/sodium/aead_chacha20poly1305.c
  crypto_aead/xchacha20poly1305/sodium/aead_xchacha20poly1305.c
  crypto_auth/crypto_auth.c
  crypto_auth/hmacsha256/auth_hmacsha256.c
  crypto_auth/hmacsha512/auth_hmacsha512.c
  crypto_auth/hmacsha512256/auth_hmacsha512256.c
  crypto_box/crypto_box.c
  crypto_box/crypto_box_easy.c
  crypto_box/crypto_box_seal.c
  crypto_box/curve25519xsalsa20poly1305/box_curve25519xsalsa20poly1305.c
  crypto_core/ed25519/ref10/ed25519_ref10.c
  crypto_core/hchacha20/core_hchacha20.c
  crypto_core/hsalsa20/ref2/core_hsalsa20_ref2.c
  crypto_core/hsalsa20/core_hsalsa20.c
  crypto_core/salsa/ref/core_salsa_ref.c
  crypto_generichash/crypto_generichash.c
  crypto_generichash/blake2b/generichash_blake2.c
  crypto_generichash/blake2b/ref/blake2b-compress-ref.c
  crypto_generichash/blake2b/ref/blake2b-ref.c
  crypto_generichash/blake2b/ref/generichash_blake2b.c
  crypto_hash/crypto_hash.c
  crypto_hash/sha256/hash_sha256.c
  crypto_hash/sha256/cp/hash_sha256_cp.c
  crypto_hash/sha512/hash_sha512.c
  crypto_hash/sha512/cp/hash_sha512_cp.c
  crypto_kdf/blake2b/kdf_blake2b.c
  crypto_kdf/crypto_kdf.c
  crypto_kx/crypto_kx.c
  crypto_onetimeauth/crypto_onetimeauth.c
  crypto_onetimeauth/poly1305/onetimeauth_poly1305.c
  crypto_onetimeauth/poly1305/donna/poly1305_donna.c
  crypto_pwhash/argon2/argon2-core.c
  crypto_pwhash/argon2/argon2-encoding.c
  crypto_pwhash/argon2/argon2-fill-block-ref.c
  crypto_pwhash/argon2/argon2.c
  crypto_pwhash/argon2/blake2b-long.c
  crypto_pwhash/argon2/pwhash_argon2i.c
  crypto_pwhash/argon2/pwhash_argon2id.c
  crypto_pwhash/crypto_pwhash.c
  crypto_scalarmult/crypto_scalarmult.c
  crypto_scalarmult/curve25519/ref10/x25519_ref10.c
  crypto_scalarmult/curve25519/scalarmult_curve25519.c
  crypto_secretbox/crypto_secretbox.c
  crypto_secretbox/crypto_secretbox_easy.c
  crypto_secretbox/xsalsa20poly1305/secretbox_xsalsa20poly1305.c
  crypto_secretstream/xchacha20poly1305/secretstream_xchacha20poly1305.c
  crypto_shorthash/crypto_shorthash.c
  crypto_shorthash/siphash24/shorthash_siphash24.c
  crypto_shorthash/siphash24/ref/shorthash_siphash24_ref.c
  crypto_sign/crypto_sign.c
  crypto_sign/ed25519/sign_ed25519.c
  crypto_sign/ed25519/ref10/keypair.c
  crypto_sign/ed25519/ref10/open.c
  crypto_sign/ed25519/ref10/sign.c
  crypto_stream/chacha20/stream_chacha20.c
  crypto_stream/chacha20/ref/chacha20_ref.c
  crypto_stream/crypto_stream.c
  crypto_stream/salsa20/stream_salsa20.c
  crypto_stream/xsalsa20/stream_xsalsa20.c
  crypto_verify/sodium/verify.c
  randombytes/randombytes.c
  sodium/codecs.c
  sodium/core.c
  sodium/runtime.c
  sodium/utils.c
  sodium/version.c
  crypto_stream/salsa20/ref/salsa20_ref.c
  randombytes/sysrandom/randombytes_sysrandom.c)
# Makefile.am's convenience libraries: files built with an instruction set of their own, used
# only where the CPU has it.
set(sse2 -msse2)
set(ssse3 ${sse2} -mssse3)
set(sse41 ${ssse3} -msse4.1)
set(avx2 ${sse41} -mavx -mavx2)
set(sodium_sse2 crypto_onetimeauth/poly1305/sse2/poly1305_sse2.c
                crypto_stream/salsa20/xmm6int/salsa20_xmm6int-sse2.c)
set(sodium_ssse3 crypto_generichash/blake2b/ref/blake2b-compress-ssse3.c
                 crypto_pwhash/argon2/argon2-fill-block-ssse3.c
                 crypto_stream/chacha20/dolbeau/chacha20_dolbeau-ssse3.c)
set(sodium_sse41 crypto_generichash/blake2b/ref/blake2b-compress-sse41.c)
set(sodium_avx2 crypto_generichash/blake2b/ref/blake2b-compress-avx2.c
                crypto_pwhash/argon2/argon2-fill-block-avx2.c
                crypto_stream/chacha20/dolbeau/chacha20_dolbeau-avx2.c
                crypto_stream/salsa20/xmm6int/salsa20_xmm6int-avx2.c)
set(sodium_avx512f crypto_pwhash/argon2/argon2-fill-block-avx512f.c)
set(avx512f ${avx2} -mavx512f)
set(sodium_aesni crypto_aead/aes256gcm/aesni/aead_aes256gcm_aesni.c)
set(aesni ${ssse3} -maes -mpclmul)
set(sodium_rdrand randombytes/internal/randombytes_internal_random.c)
set(rdrand -mrdrnd)

add_library(quorv_sodium STATIC)
foreach(set IN ITEMS "" sse2 ssse3 sse41 avx2 avx512f aesni rdrand)
  set(files ${sodium_sources})
  if(set)
    set(files ${sodium_${set}})
  endif()
  list(TRANSFORM files PREPEND ${src}/)
  target_sources(quorv_sodium PRIVATE ${files})
  if(set)
    set_source_files_properties(${files} PROPERTIES COMPILE_OPTIONS "${${set}}")
  endif()
endforeach()

# Not our code: no warnings of ours (cmake/Warnings.cmake skips it), nobody else's -Werror.
set_target_properties(quorv_sodium PROPERTIES QUORV_THIRD_PARTY ON)
target_include_directories(quorv_sodium SYSTEM PUBLIC ${sodium_generated})
target_include_directories(quorv_sodium PRIVATE ${sodium_generated}/sodium)
# SODIUM_STATIC: no dllimport in its headers.
target_compile_definitions(quorv_sodium PUBLIC SODIUM_STATIC)
# What configure found for x86_64-w64-mingw32 (its DEFS), less the feature-test macros
# that change nothing on MinGW.
target_compile_definitions(quorv_sodium PRIVATE
  CONFIGURED=1 MINIMAL=1 _GNU_SOURCE=1
  HAVE_PTHREAD=1 HAVE_STDIO_H=1 HAVE_STDLIB_H=1 HAVE_STRING_H=1 HAVE_INTTYPES_H=1
  HAVE_STDINT_H=1 HAVE_STRINGS_H=1 HAVE_SYS_STAT_H=1 HAVE_SYS_TYPES_H=1 HAVE_UNISTD_H=1
  HAVE_WCHAR_H=1 STDC_HEADERS=1 HAVE_C_VARARRAYS=1 TLS=_Thread_local
  HAVE_MMINTRIN_H=1 HAVE_EMMINTRIN_H=1 HAVE_PMMINTRIN_H=1 HAVE_TMMINTRIN_H=1
  HAVE_SMMINTRIN_H=1 HAVE_AVXINTRIN_H=1 HAVE_AVX2INTRIN_H=1 HAVE_AVX512FINTRIN_H=1
  HAVE_WMMINTRIN_H=1 HAVE_RDRAND=1 HAVE_INTRIN_H=1 NATIVE_LITTLE_ENDIAN=1 HAVE_INLINE_ASM=1
  HAVE_TI_MODE=1 HAVE_CPUID=1 CPU_UNALIGNED_ACCESS=1 HAVE_ATOMIC_OPS=1 HAVE_ALLOCA=1
  HAVE_MPROTECT=1 HAVE_GETPID=1 HAVE_NANOSLEEP=1)
# configure's CFLAGS for it (beside the build type's optimisation).
target_compile_options(quorv_sodium PRIVATE -pthread -fvisibility=hidden -fno-strict-aliasing
                       -fno-strict-overflow -fno-asynchronous-unwind-tables
                       -ftls-model=local-dynamic)
