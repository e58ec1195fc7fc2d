/* A stand-in for the engine library: every export answers what the test scripted for it, records the
 * request it got and counts the releases of the texts it handed out. Built twice: complete, and with
 * STUB_WITHOUT_STATS (an export missing). */
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define VISIBLE __attribute__((visibility("default")))

enum { kSlots = 16, kMaxText = 1 << 16 };

typedef struct {
    char name[64];
    char *reply;      /* strdup'd script; NULL with reply_is_null answers a null pointer */
    int reply_is_null;
    int32_t status;
    char request[kMaxText];
    size_t length;    /* convert_subtitle: the byte count it got */
    int data_was_null;
    int calls;
    int held;         /* callers wait while set (stub_hold / stub_release) */
    int waiting;
} Slot;

static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_changed = PTHREAD_COND_INITIALIZER;
static Slot g_slots[kSlots];
static int g_frees, g_null_frees, g_handed_out, g_outstanding;

static Slot *slot(const char *name) {
    for (int i = 0; i < kSlots; ++i) {
        if (g_slots[i].name[0] == '\0') {
            strncpy(g_slots[i].name, name, sizeof g_slots[i].name - 1);
            g_slots[i].reply = strdup("{\"ok\":true}");
            return &g_slots[i];
        }
        if (strcmp(g_slots[i].name, name) == 0) return &g_slots[i];
    }
    abort();
}

static void record(Slot *s, const char *request) {
    s->calls++;
    if (request) {
        strncpy(s->request, request, kMaxText - 1);
        s->request[kMaxText - 1] = '\0';
    } else {
        strcpy(s->request, "<null>");
    }
}

static char *answer(const char *name, const char *request) {
    pthread_mutex_lock(&g_mutex);
    Slot *s = slot(name);
    record(s, request);
    s->waiting++;
    pthread_cond_broadcast(&g_changed);
    while (s->held) pthread_cond_wait(&g_changed, &g_mutex);
    s->waiting--;
    char *out = s->reply_is_null ? NULL : strdup(s->reply);
    if (out) {
        g_handed_out++;
        g_outstanding++;
    }
    pthread_mutex_unlock(&g_mutex);
    return out;
}

static int32_t status(const char *name, const char *request) {
    pthread_mutex_lock(&g_mutex);
    Slot *s = slot(name);
    record(s, request);
    int32_t result = s->status;
    pthread_mutex_unlock(&g_mutex);
    return result;
}

/* Test controls. */
VISIBLE void stub_reset(void) {
    pthread_mutex_lock(&g_mutex);
    for (int i = 0; i < kSlots; ++i) free(g_slots[i].reply);
    memset(g_slots, 0, sizeof g_slots);
    g_frees = g_null_frees = g_handed_out = g_outstanding = 0;
    pthread_mutex_unlock(&g_mutex);
}
VISIBLE void stub_set_reply(const char *name, const char *reply) {
    pthread_mutex_lock(&g_mutex);
    Slot *s = slot(name);
    free(s->reply);
    s->reply = reply ? strdup(reply) : NULL;
    s->reply_is_null = reply == NULL;
    pthread_mutex_unlock(&g_mutex);
}
VISIBLE void stub_set_status(const char *name, int32_t value) {
    pthread_mutex_lock(&g_mutex);
    slot(name)->status = value;
    pthread_mutex_unlock(&g_mutex);
}
/* Holds every later call of an export until released; stub_waiting tells how many are held. */
VISIBLE void stub_hold(const char *name, int held) {
    pthread_mutex_lock(&g_mutex);
    slot(name)->held = held;
    pthread_cond_broadcast(&g_changed);
    pthread_mutex_unlock(&g_mutex);
}
/* Waits until `count` callers of an export are held; returns that number. */
VISIBLE int stub_wait_for_held(const char *name, int count) {
    pthread_mutex_lock(&g_mutex);
    Slot *s = slot(name);
    while (s->waiting < count) pthread_cond_wait(&g_changed, &g_mutex);
    int waiting = s->waiting;
    pthread_mutex_unlock(&g_mutex);
    return waiting;
}
/* Copies the last request of an export into `out` (size `capacity`); returns its call count. */
VISIBLE int stub_last_request(const char *name, char *out, size_t capacity) {
    pthread_mutex_lock(&g_mutex);
    Slot *s = slot(name);
    strncpy(out, s->request, capacity - 1);
    out[capacity - 1] = '\0';
    int calls = s->calls;
    pthread_mutex_unlock(&g_mutex);
    return calls;
}
VISIBLE void stub_convert_arguments(size_t *length, int *data_was_null) {
    pthread_mutex_lock(&g_mutex);
    Slot *s = slot("tavro_engine_convert_subtitle");
    *length = s->length;
    *data_was_null = s->data_was_null;
    pthread_mutex_unlock(&g_mutex);
}
/* frees: every call of free_string; null_frees: those with a null; handed_out: non-null replies;
 * outstanding: handed out and not yet released. */
VISIBLE void stub_counters(int *frees, int *null_frees, int *handed_out, int *outstanding) {
    pthread_mutex_lock(&g_mutex);
    *frees = g_frees;
    *null_frees = g_null_frees;
    *handed_out = g_handed_out;
    *outstanding = g_outstanding;
    pthread_mutex_unlock(&g_mutex);
}

/* The engine's exports. */
VISIBLE int32_t tavro_engine_init(const char *request) { return status("tavro_engine_init", request); }
VISIBLE int32_t tavro_engine_shutdown(void) { return 0; }
#ifndef STUB_WITHOUT_STATS
VISIBLE char *tavro_engine_stats(void) { return answer("tavro_engine_stats", ""); }
#endif
VISIBLE char *tavro_engine_list_sources(const char *r) { return answer("tavro_engine_list_sources", r); }
VISIBLE char *tavro_engine_resolve_source(const char *r) { return answer("tavro_engine_resolve_source", r); }
VISIBLE char *tavro_engine_invoke_resolver(const char *r) { return answer("tavro_engine_invoke_resolver", r); }
VISIBLE char *tavro_engine_select_fastest(const char *r) { return answer("tavro_engine_select_fastest", r); }
VISIBLE char *tavro_engine_prepare_playlist_rewrite(const char *r) {
    return answer("tavro_engine_prepare_playlist_rewrite", r);
}
VISIBLE char *tavro_engine_prepare_mp4_stream(const char *r) { return answer("tavro_engine_prepare_mp4_stream", r); }
VISIBLE int32_t tavro_engine_close_session(const char *id) { return status("tavro_engine_close_session", id); }
VISIBLE char *tavro_engine_parse_iptv_m3u(const char *m3u) { return answer("tavro_engine_parse_iptv_m3u", m3u); }
VISIBLE char *tavro_engine_convert_subtitle(const uint8_t *data, size_t length, const char *hint) {
    pthread_mutex_lock(&g_mutex);
    Slot *s = slot("tavro_engine_convert_subtitle");
    s->length = length;
    s->data_was_null = data == NULL;
    pthread_mutex_unlock(&g_mutex);
    return answer("tavro_engine_convert_subtitle", hint);
}
VISIBLE char *tavro_engine_sync_all(int32_t force) {
    return answer("tavro_engine_sync_all", force ? "force" : "no-force");
}
VISIBLE void tavro_engine_free_string(char *value) {
    pthread_mutex_lock(&g_mutex);
    g_frees++;
    if (value) {
        g_outstanding--;
    } else {
        g_null_frees++;
    }
    pthread_mutex_unlock(&g_mutex);
    free(value);
}
