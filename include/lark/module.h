/*
 * The loading contract every library of the system follows.
 *
 * A library named "NAME.DLL" is the file <program folder>/<name>.so, NAME
 * being 1 to 8 letters, digits or "_", loaded by absolute path. In place of
 * process attach and detach a library may export, with C linkage:
 *
 *   int  LarkModuleInit(void);  called once, on the first load in the process;
 *                               answer 1 to accept, 0 to refuse (the load fails)
 *   void LarkModuleExit(void);  called once, before the last unload; it stops
 *                               and joins every thread the library started,
 *                               in bounded rounds
 *
 * An exit function never waits without bound and never lets code a thread
 * still runs be unmapped: when a thread still runs after its rounds, it logs
 * one line, keeps the library mapped (platform::KeepLoaded over an address
 * of its own that no other library can interpose, never over an exported
 * name; plug-ins use pluginlib's KeepThisLibraryLoaded) and keeps its state
 * for the next load in the process.
 *
 * The platform loader counts loads per library, so a library that is both
 * linked and loaded by name is initialised once. No library starts or joins
 * threads from an ELF constructor or destructor. A library that exports
 * neither still loads and works.
 */
#ifndef LARK_MODULE_H
#define LARK_MODULE_H

#define LARK_MODULE_INIT "LarkModuleInit"
#define LARK_MODULE_EXIT "LarkModuleExit"

#define LARK_EXPORT extern "C" __attribute__((visibility("default")))

typedef int (*LarkModuleInitFn)(void);
typedef void (*LarkModuleExitFn)(void);

#endif /* LARK_MODULE_H */
