// The check files of the players' kit that a program was built with
// (KIT_PATCH_DIR), as their text, for the program's main to hand to the
// patch run: the kit's checks travel with the program. Null where the
// program was built without a kit. Defined in a source that the build
// writes (cmake/kits.cmake), linked into install and uninstall alone.
#pragma once

extern const char *const builtin_install_checks[2];
extern const char *const builtin_uninstall_checks[2];

// The team's public key (KIT_PUBLIC_KEY), its base64 line as minisign
// writes it, or null where the program was built without one.
extern const char *const builtin_public_key;

// What a program hands on: the two texts, or null.
inline const char *const *builtin_or_none(const char *const (&texts)[2]) { return texts[0] ? texts : nullptr; }
