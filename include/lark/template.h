/*
 * The template description by which every producer of pages hands a run to
 * the page-script engine, its token table and the token callback.
 *
 * Field order is the contract; with native pointers the record is larger
 * than the 268 bytes of a 32-bit build (TokenEntry stays 36 bytes).
 */
#ifndef LARK_TEMPLATE_H
#define LARK_TEMPLATE_H

#include "lark/serverdata.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LARK_TOKEN_NAME 32     /* 31 characters + NUL */
#define LARK_TEMPLATE_PATH 128 /* 127 characters + NUL */
#define LARK_INCLUDE_PREFIX 128

typedef struct TokenEntry {
  int32_t Code;
  char Name[LARK_TOKEN_NAME];
} TokenEntry;

/* Fills out with the token's replacement text (a C string); the system's
 * callbacks answer 1. context is the pointer the producer gave MAKEFILE
 * (null for a template-function library's call). */
typedef int32_t (*TokenCallback)(SERVERDATA* sd, int32_t code, char* args, void* context, char* out);

typedef struct TemplateType {
  TokenCallback Callback;
  char Path[LARK_TEMPLATE_PATH];
  int32_t TokenCount;
  TokenEntry* Tokens;
  char IncludePrefix[LARK_INCLUDE_PREFIX];
} TemplateType;

#ifdef __cplusplus
}

static_assert(sizeof(TokenEntry) == 36);
static_assert(offsetof(TemplateType, Callback) == 0);
static_assert(offsetof(TemplateType, Path) > offsetof(TemplateType, Callback));
static_assert(offsetof(TemplateType, TokenCount) > offsetof(TemplateType, Path));
static_assert(offsetof(TemplateType, Tokens) > offsetof(TemplateType, TokenCount));
static_assert(offsetof(TemplateType, IncludePrefix) > offsetof(TemplateType, Tokens));
#endif

#endif /* LARK_TEMPLATE_H */
