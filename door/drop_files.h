// The drop-file readers: each reads the file its BBS package wrote before starting the door,
// from drop_path, into DoorInfo, and either returns with the file closed or ends the program
// with exit status 1 after one message on the local console.
#pragma once

#include <cstddef>
#include <cstdint>

// DOOR.SYS (GAP), DORINFO<N>.DEF or DORINFO1.DEF (RBBS, dorinfo_name), CALLINFO.BBS (WC),
// SFDOORS.DAT (SF), CHAIN.TXT (WWIV), TRIBBS.SYS (TRIBBS): DOS text, read line by line.
void read_door_sys();
void read_dorinfo();
void read_callinfo();
void read_sfdoors();
void read_chain_txt();
void read_tribbs_sys();
// The RBBS drop file for `node` in drop_path. Node 1's is DORINFO1.DEF, the file of every
// single-node BBS too. From node 2 on packages write the node in decimal (DORINFO12.DEF), in
// hexadecimal (DORINFOC.DEF for node 12), or lettered (DORINFO0.DEF for node 10, then A for node
// 11 up to Z for node 36), and several nodes may share one folder, so the door never takes
// another node's caller:
// - the namings weighed are the host's own (dorinfo_naming), else every naming in which each
//   other DORINFO file beside names a node;
// - the node's file in those namings is read when there is one, and it is this node's in every
//   one of them, or it is the only other file there;
// - with no file for the node, DORINFO1.DEF is read only when no other node's file is beside it;
// - anything else ends the program with a message naming the files (status 1).
const char* dorinfo_name(int node);
// The naming of the other nodes' RBBS files the host stated: 0 decimal, 1 hexadecimal, 2
// lettered, or -1 when it stated none (the door weighs the files it finds).
extern int dorinfo_naming;
// Sets dorinfo_naming from "decimal", "hex" or "letters"; false for any other name.
bool dorinfo_set_naming(const char* name);
// PCBOARD.SYS and the caller's record of USERS (PCB): binary records.
void read_pcboard();
// DOOR32.SYS (DOOR32): DOS text; the caller's line is the handle it names, asked of the
// platform as COM1's (pc.h comm_attach_line).
void read_door32_sys();
// The platform's description of the line for a handle of comm type 1 (serial) or 2
// ("telnet"): "stdio" for handle 0, 1, -1 or one not open, else "fd:N", the handle's bytes as
// they are (the platform may be told that they are telnet's).
void door32_line_description(int32_t handle, char* text, size_t size);

// The DORINFO file --drop named, which read_dorinfo reads in place of the node's; null for
// none. door_init sets it before the reader runs.
extern const char* drop_file_named;

// The rate a drop file gives for a caller it calls local (DOOR.SYS COM0:, DOOR32.SYS comm
// type 0), 0 when it gives none; read_config sets it to 0 before the reader runs.
extern int32_t drop_file_rate;

// 1 if a file of that path exists (an existence test only), else 0.
int file_exists(const char* path);

// Removes the leading blanks of s and its trailing blanks (only 0x20 counts), in place.
void strip_blanks(char* s);

// The opening steps every reader shares: path_buf = drop_path + name; the not-found message
// when it does not exist, the opening message when it cannot be opened (both end the program);
// otherwise the file is open in drop_file ("r" for DOS text, "rb" for binary).
void open_drop_file(const char* name, const char* mode);
// Closes drop_file.
void close_drop_file();

// Reads drop_file on to line `number` (counted from 1 since open_drop_file), discarding the
// lines before it, and returns it (line_buf); a file that ends first ends the program.
char* drop_line(int number);

// Copies text into an 81-byte text field of DoorInfo, cut at 80 characters.
void copy_field(char (&field)[81], const char* text);
