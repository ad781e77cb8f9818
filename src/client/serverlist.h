// SPDX-License-Identifier: GPL-3.0-or-later
// Server browser screen: `screen_serverlist`, its opening procedure, its frame
// (news, the address and filter box, Join and Refresh, the sortable list of
// servers, the update and "Disconnected from server" dialogs) and
// `serverlist_join`. Its state is a record owned by the client's composition
// root (app.menus.browser); the list itself is the browser services'.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "client/screen.h"
#include "render/texture.h"

struct App;

struct Services;

struct ServerBrowser {
    std::array<char, 128> address{};    // the text box: filter and address to join
    std::vector<Texture> news_pictures; // icon 32 + k; texture_id 0 when the picture did not decode
    unsigned news_generation = 0;       // the services' news_generation the pictures were made from
    bool news_made = false;
};

extern Screen screen_serverlist;

// Where a join request comes from: only the typed address may name a map
// file to view offline; list rows and news links are always server addresses.
enum class JoinFrom { AddressBox, ListRow, NewsLink };

// Opening procedure (the screen's init slot).
void serverlist_open(App& app);

// Views the VXL file at `text` offline (address box only, when it names a
// regular file), or connects to the address with the window titled after
// `name` (empty: no name). Switches to the in-game screen on success; true then.
bool serverlist_join(App& app, std::string_view text, std::string_view name, JoinFrom from);

// Hands an http:// or https:// URL to the system's URL opener (xdg-open,
// spawned without a shell, the URL as its one argument); anything else is
// refused with a log line. True when the opener was started.
bool serverlist_open_url(std::string_view url);
