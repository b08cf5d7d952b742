/*
 * Scale driver contract: the three entry points that every caller of the
 * scale driver uses, with their argument encodings and result code.
 *
 * Callers: Z38 links the driver at load time; Amostra loads it by name at run
 * time and looks up the three names below.
 */
#ifndef Z38_DRIVER_H
#define Z38_DRIVER_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define Z38_CALL __stdcall
#else
#define Z38_CALL
#endif

#if defined(Z38_BUILDING_DRIVER) && (defined(__GNUC__) || defined(__clang__))
#define Z38_EXPORT __attribute__((visibility("default")))
#else
#define Z38_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result of every entry point: exactly Z38_SUCCESS means success, any other value failure. */
enum { Z38_SUCCESS = 1, Z38_FAILURE = 0 };

/* Port: the COM number itself, 1 = COM1 ... 4 = COM4. */
enum { Z38_FIRST_PORT = 1, Z38_LAST_PORT = 4 };

/* Baud-rate index. */
enum { Z38_BAUD_2400 = 0, Z38_BAUD_4800 = 1, Z38_BAUD_9600 = 2 };

/* Data-bits index. */
enum { Z38_DATA_BITS_7 = 0, Z38_DATA_BITS_8 = 1 };

/* Parity index. */
enum { Z38_PARITY_NONE = 0, Z38_PARITY_ODD = 1, Z38_PARITY_EVEN = 2, Z38_PARITY_SPACE = 3 };

/* Delivery mode of a reading. */
enum { Z38_DELIVER_TEXT_FILE = 0, Z38_DELIVER_CLIPBOARD = 1 };

/* The files of a text-file delivery, in the folder the caller names: the
   weight, then the flag that says the weight is whole. */
#define Z38_WEIGHT_FILE_NAME "PESO.TXT"
#define Z38_FLAG_FILE_NAME "OK.TXT"

/* The weight text holds at most 5 characters; with its NUL it fills 6 bytes. */
enum { Z38_WEIGHT_TEXT_MAX = 5, Z38_WEIGHT_BUFFER_SIZE = 6 };

/* Opens the serial port with the given settings. */
Z38_EXPORT int32_t Z38_CALL AbrePorta(int32_t porta, int32_t baudRate, int32_t dataBits, int32_t paridade);

/* Closes the serial port. */
Z38_EXPORT int32_t Z38_CALL FechaPorta(void);

/* Reads one weight, delivers it by `modo` (into `pasta` for the text file) and,
 * on success, leaves it in `peso` as NUL-terminated text of at most 5 characters. */
Z38_EXPORT int32_t Z38_CALL PegaPeso(int32_t modo, char *peso, const char *pasta);

/* Pointer types for callers that bind the driver at run time. */
typedef int32_t(Z38_CALL *TAbrePorta)(int32_t porta, int32_t baudRate, int32_t dataBits, int32_t paridade);
typedef int32_t(Z38_CALL *TFechaPorta)(void);
typedef int32_t(Z38_CALL *TPegaPeso)(int32_t modo, char *peso, const char *pasta);

#ifdef __cplusplus
}
#endif

#endif /* Z38_DRIVER_H */
