// The fake compositor's wire and script (fake_wire.h).
#include "fake_wire.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <wayland-client-protocol.h>

namespace fake {

const uint8_t* g_script;
size_t g_scriptSize, g_at;
std::vector<Session> g_sessions;
std::string g_out;
size_t g_sentBytes;
std::map<uint32_t, Object> g_objects;
uint32_t g_nextServerId;
uint32_t g_managerObject;
bool g_finished;
std::vector<KdeWindow> g_kde;
std::vector<int> g_kdeWindowOf;
bool g_stackingSet;
std::vector<std::string> g_stacking;

static size_t g_messageStart;  // where the message being built starts in g_out

Session& Current(void)
{
    return g_sessions.back();
}

// What the client reads of a string sent as these bytes.
std::string AsRead(const std::string& bytes)
{
    return bytes.substr(0, bytes.find('\0'));
}

unsigned Byte(void)
{
    return g_at < g_scriptSize ? g_script[g_at++] : 0;
}

// A number: mostly one of a few, so that ids meet; from 0xf0 any.
uint32_t Number(void)
{
    uint32_t value = Byte();
    if (value < 0xf0)
        return value % 16;
    for (int i = 0; i < 4; ++i)
        value = value << 8 | Byte();
    return value;
}

// A text of at most max bytes: a length byte and that many bytes; or, from
// 0xf0, a length of up to 4,095 filled with a repeated pattern.
std::string Text(size_t max)
{
    unsigned first = Byte();
    std::string text;
    if (first < 0xf0) {
        size_t length = first < g_scriptSize - g_at ? first : g_scriptSize - g_at;
        text.assign(reinterpret_cast<const char*>(g_script + g_at), length);
        g_at += length;
    } else {
        size_t length = (first & 0x0f) << 8 | Byte();
        size_t patternLength = Byte() % 8 + 1;
        std::string pattern;
        for (size_t i = 0; i < patternLength; ++i)
            pattern += char(Byte());
        while (text.size() < length)
            text += pattern;
    }
    return text.substr(0, max);
}

// A uuid, mostly one of a few, so that windows and stacking orders meet.
std::string Uuid(size_t max)
{
    unsigned first = Byte();
    return first < 0xc0 ? "{" + std::to_string(first % 12) + "}" : Text(max);
}

// Picks one of count things; -1 when there are none.
int Pick(size_t count)
{
    unsigned value = Byte();
    return count ? (int)(value % count) : -1;
}

static int Code(const wl_message* messages, int count, const char* name)
{
    for (int i = 0; i < count; ++i) {
        if (!strcmp(messages[i].name, name))
            return i;
    }
    fprintf(stderr, "fake compositor: no message %s\n", name);
    abort();
}

const wl_message* Event(const wl_interface* interface, const char* name)
{
    return &interface->events[Code(interface->events, interface->event_count, name)];
}

// The version that brought an event: its signature's leading number.
uint32_t Since(const wl_interface* interface, const char* name)
{
    const char* signature = Event(interface, name)->signature;
    return *signature >= '0' && *signature <= '9' ? (uint32_t)atoi(signature) : 1;
}

void Begin(uint32_t object, const wl_interface* interface, const char* event)
{
    g_messageStart = g_out.size();
    uint32_t header[2] = {object, (uint32_t)Code(interface->events, interface->event_count, event)};
    g_out.append(reinterpret_cast<const char*>(header), sizeof header);
}

void PutNumber(uint32_t value)
{
    g_out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Bytes after their length, padded; terminated: a string, whose length
// counts the NUL that ends it.
void PutBytes(const std::string& bytes, bool terminated)
{
    PutNumber((uint32_t)(bytes.size() + terminated));
    g_out += bytes;
    if (terminated)
        g_out += '\0';
    g_out.append((4 - g_out.size() % 4) % 4, '\0');
}

void End(void)
{
    size_t size = g_out.size() - g_messageStart;
    if (size > MAX_MESSAGE) {
        fprintf(stderr, "fake compositor: a message of %zu bytes\n", size);
        abort();
    }
    uint32_t header;
    memcpy(&header, &g_out[g_messageStart + 4], sizeof header);
    header |= (uint32_t)size << 16;
    memcpy(&g_out[g_messageStart + 4], &header, sizeof header);
    g_sentBytes += size;
}

// The most bytes a message's one string may have, without its NUL, after
// numbers other arguments.
size_t Room(size_t numbers)
{
    return MAX_MESSAGE - 8 - 4 * numbers - 4 - 1;
}

void SendString(uint32_t object, const wl_interface* interface, const char* event, const std::string& text)
{
    Begin(object, interface, event);
    PutBytes(text, true);
    End();
}

void SendNothing(uint32_t object, const wl_interface* interface, const char* event)
{
    Begin(object, interface, event);
    End();
}

void SendDeleteId(uint32_t id)
{
    Begin(1, &wl_display_interface, "delete_id");
    PutNumber(id);
    End();
    g_objects.erase(id);
}

void Fault(const std::string& what)
{
    Current().faults.push_back(what);
}

}  // namespace fake
