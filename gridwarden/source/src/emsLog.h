#pragma once
// The service's log line, written through the DLT logging service (application "EMS"):
// "<date time>  <program>  [<source file> | <function>()]  <message>\n", one DLT string per line,
// on the context of the source file that writes it.

#include <dlt/dlt.h>

extern DltContext EMSMainCtx;
extern DltContext EMSChargeStationCtx;
extern DltContext EMSEVSESessionCtx;
extern DltContext EMSEMSRequestCtx;

// Registers the application "EMS" and its four contexts; the program name is argv[0].
void EmsLogRegister(const char* programPath);
void EmsLogUnregister();

void EmsLog(DltContext& context, DltLogLevelType level, const char* file, const char* function,
            const char* format, ...) __attribute__((format(printf, 5, 6)));

#define EMS_LOG_ERROR(ctx, ...) EmsLog(ctx, DLT_LOG_ERROR, __FILE__, __func__, __VA_ARGS__)
#define EMS_LOG_WARN(ctx, ...) EmsLog(ctx, DLT_LOG_WARN, __FILE__, __func__, __VA_ARGS__)
#define EMS_LOG_INFO(ctx, ...) EmsLog(ctx, DLT_LOG_INFO, __FILE__, __func__, __VA_ARGS__)
