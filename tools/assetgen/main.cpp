// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-assetgen: draws every picture of the client's texture list and
// synthesises every sound of its asset table and sculpts every model it
// loads into a runtime directory: korvid-assetgen OUT_DIR [--font BOLD.ttf] [--fallback-font MONO.ttf]
// With --preview SHEET.png it writes a contact sheet of all pictures instead.
#include "assetgen.h"
#include "models.h"
#include "sounds.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#ifndef KORVID_ASSETGEN_FONT
#define KORVID_ASSETGEN_FONT ""
#endif
#ifndef KORVID_ASSETGEN_FALLBACK_FONT
#define KORVID_ASSETGEN_FALLBACK_FONT ""
#endif

static int usage() {
    std::fprintf(stderr,
                 "usage: korvid-assetgen OUT_DIR [--font BOLD.ttf] [--fallback-font MONO.ttf] [--preview SHEET.png]\n");
    return 2;
}

int main(int argc, char** argv) {
    if(argc < 2 || std::strcmp(argv[1], "--help") == 0)
        return usage();
    std::string out = argv[1];
    std::string bold = KORVID_ASSETGEN_FONT, mono = KORVID_ASSETGEN_FALLBACK_FONT, preview;
    for(int i = 2; i < argc; i++) {
        if(std::strcmp(argv[i], "--font") == 0 && i + 1 < argc)
            bold = argv[++i];
        else if(std::strcmp(argv[i], "--fallback-font") == 0 && i + 1 < argc)
            mono = argv[++i];
        else if(std::strcmp(argv[i], "--preview") == 0 && i + 1 < argc)
            preview = argv[++i];
        else
            return usage();
    }
    AssetFonts fonts;
    fonts.bold = font_open(bold);
    fonts.mono_bold = font_open(mono);
    if(!fonts.bold.ok && !fonts.mono_bold.ok) {
        std::fprintf(stderr, "korvid-assetgen: no usable font (tried '%s' and '%s')\n", bold.c_str(), mono.c_str());
        return 1;
    }
    if(!preview.empty())
        return assetgen_write_preview(fonts, preview, 256) ? 0 : 1;
    std::error_code ec;
    for(const char* dir : {"png", "png/ui", "png/icon", "kv6", "wav", "fonts"}) {
        std::filesystem::create_directories(out + "/" + dir, ec);
        if(ec) {
            std::fprintf(stderr, "korvid-assetgen: cannot create %s/%s: %s\n", out.c_str(), dir, ec.message().c_str());
            return 1;
        }
    }
    bool pictures = assetgen_write_all(fonts, out);
    bool sounds = assetgen_write_sounds(out);
    bool models = models_write_all(out);
    return pictures && sounds && models ? 0 : 1;
}
