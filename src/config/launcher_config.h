// The launcher's settings, read once from the embedded configuration text "cfg".
//
// The text is a run of elements "<key>value</key>"; keys match byte for byte and may hold
// spaces, values are taken as they stand (no trimming, no escapes, no nesting).
#pragma once

#include <stdint.h>

// Every value of the configuration; one global instance, filled at the create event.
struct LauncherConfig {
    char *url;              // owned heap copy of "url", or null; kept for the whole run
    int32_t tcard;          // 1: a memory card is required
    int32_t force_quit;     // 1: exit after every attempt to start another application
    char *banner;           // owned heap copy of "banner", or null; kept for the whole run
    int32_t blogo;          // 1: "pic.gif" is written beside the module
    int32_t unify_res;      // 1: the module and its files live in a directory per build
    const char *build_name; // inside url, after "Building="; "" without it; null without url
    int32_t fcolor;         // 0xRRGGBB as read
    int32_t bcolor;
    int32_t fcolor565; // the same colours as RGB565
    int32_t bcolor565;
    int32_t run_3th; // third argument of vm_start_app for an MRE application
    int32_t warn_h;  // percentage of the screen height of the first splash text line
};

extern LauncherConfig g_launcher_config;

// Reads the embedded "cfg" resource into g_launcher_config. Called once, at the create event,
// before the first storage path is built. Keys that are absent keep their defaults.
void load_config(void);

// The value of key in the configuration text (size bytes, not necessarily terminated), as a
// new heap text the caller frees with vm_free; null when the key is absent, does not fit a
// tag, or the heap is exhausted. A missing closing tag lets the value run to the end.
char *cfg_lookup(const char *text, int32_t size, const char *key);

// Whether value reads "true" in any letter case. Lower-cases value in place.
bool parse_bool(char *value);

// 0xRRGGBB to RGB565; bits above 23 are ignored.
int32_t rgb_to_565(int32_t rgb);

// For tests only, at the end of a run: frees the url and the banner with vm_free and puts
// every field back to its start value.
void config_reset(void);

const char *get_url(void);
// fcolor565 for 1, bcolor565 for 2, 0 for anything else.
int32_t get_color(int32_t which);
int32_t get_tcard(void);
int32_t get_force_quit(void);
int32_t get_unify_res(void);
const char *get_build_name(void);
int32_t get_run_3th(void);
int32_t get_warn_h(void);
