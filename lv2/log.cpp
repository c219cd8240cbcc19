/*
 * Keeps the host's log and the URIDs of its message levels, and prints errors through the host's
 * vprintf under the error URID, or to standard error when there is no log.
 */
#include "lv2/log.h"

#include <stdarg.h>
#include <stdio.h>

void lv2_log_init(Lv2Logger *logger, LV2_Log_Log *log, LV2_URID_Map *map)
{
    logger->log = log;
    logger->error = 0;
    logger->note = 0;
    logger->trace = 0;
    logger->warning = 0;
    // Without a map every level URID stays 0.
    if (map == NULL)
        return;
    logger->error = map->map(map->handle, LV2_LOG__Error);
    logger->note = map->map(map->handle, LV2_LOG__Note);
    logger->trace = map->map(map->handle, LV2_LOG__Trace);
    logger->warning = map->map(map->handle, LV2_LOG__Warning);
}

void lv2_log_error(const Lv2Logger *logger, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    if (logger->log != NULL)
        logger->log->vprintf(logger->log->handle, logger->error, format, args);
    else
        vfprintf(stderr, format, args);
    va_end(args);
}
