// Messages to the host's log, or to standard error when the host has no log.
#pragma once

#include <lv2/log/log.h>
#include <lv2/urid/urid.h>

typedef struct Lv2Logger {
    LV2_Log_Log *log;
    LV2_URID error;
    LV2_URID note;
    LV2_URID trace;
    LV2_URID warning;
} Lv2Logger;

void lv2_log_init(Lv2Logger *logger, LV2_Log_Log *log, LV2_URID_Map *map);

#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void lv2_log_error(const Lv2Logger *logger, const char *format, ...);
