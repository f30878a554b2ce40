// The machine's parallel ports: one device per standard address, each served
// by the best backend available, and an encsim listener for each.
#include "platform/lpt/ports.h"

#include <atomic>
#include <cstddef>
#include <iterator>
#include <memory>
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/lpt/backend_choice.h"
#include "platform/lpt/encsim_listener.h"
#include "platform/lpt/sim.h"
#include "platform/os/notices.h"
#include "platform/pc/lpt.h"

namespace pc {

namespace {

// Builds the table of parallel ports, hands out devices by base address, and takes the table down
// again. ports_start() pairs each address with a backend, wraps it in a device, may attach a
// listener, and reports the outcome as a notice. Lookups and the simulated-line calls then go
// through that table. g_mu guards the table and both flags, while the status hook is a separate
// atomic, readable without the lock.
struct Port {
  std::unique_ptr<LptDevice> device;
  std::unique_ptr<encsim::Listener> listener;
};

std::mutex g_mu;
std::vector<Port> g_ports;
bool g_started = false;
bool g_refused = false;  // a real port stands simulated
std::atomic<StatusLinesHook> g_status_hook{nullptr};

// The caller holds g_mu. The result points into g_ports, so adding a port may invalidate it.
Port* find(uint16_t base) {
  for (Port& p : g_ports)
    if (p.device->base() == base) return &p;
  return nullptr;
}

void close_port(Port& p) {
  // The listener was given a reference to the device, so it goes first.
  p.listener.reset();
  // The port must be off the interrupt thread before the device it reports to goes.
  p.device->backend().shutdown();
  p.device.reset();
}

// How the notices name a port's backend.
std::string backend_word(LptDevice& device) {
  std::string kind = device.backend().kind();
  return kind == "sim" ? "simulated" : kind;
}

std::string port_line(const char* program, uint16_t base, const std::string& text) {
  return std::string(program) + ": port " + port_name(base) + ": " + text;
}

}  // namespace

void ports_start(const PortsOptions& options) {
  std::lock_guard<std::mutex> lk(g_mu);
  if (g_started) return;
  g_started = true;
  const char* program = options.program ? options.program : "vantor";
  // The standard addresses always have a port; any other address only
  // where the machine has a real one (a PCIe card at D010h, say).
  std::vector<StandardPort> wanted(std::begin(kStandardPorts), std::end(kStandardPorts));
  // With options.real false this list stays empty, so g_refused cannot become true.
  const std::vector<uint16_t> real = options.real ? real_port_bases() : std::vector<uint16_t>{};
  for (uint16_t base : real)
    if (!is_standard_port(base)) wanted.push_back({base, usual_irq(base)});
  g_refused = false;
  for (const StandardPort& sp : wanted) {
    // Keeps a port that add_sim_port() placed before the start, and drops an address listed twice.
    if (find(sp.base)) continue;
    std::string why;
    int irq = sp.irq;
    // The result is dereferenced at once, so choose_backend() must return a backend even when no
    // real port can be opened.
    std::unique_ptr<LptBackend> backend = choose_backend(sp.base, options.real, irq, why);
    std::string kind = backend->kind();
    if (kind == "sim" && std::find(real.begin(), real.end(), sp.base) != real.end()) g_refused = true;
    // sp refers into wanted, whose standard entries come first, so its index tells the two kinds
    // apart: with three standard ports, 0 to 2 are standard and a card's port gets 3 or more.
    bool standard = &sp - wanted.data() < std::ptrdiff_t(std::size(kStandardPorts));
    if (kind == "sim" && !standard) {  // a real port that could not be opened
      startup_notice(port_line(program, sp.base, "not used (" + why + ")"));
      continue;
    }
    Port port;
    port.device = std::make_unique<LptDevice>(sp.base, irq, std::move(backend));
    std::string notice = backend_word(*port.device);
    if (!why.empty()) notice += " (" + why + ")";
    if (options.listen) {
      std::string no_socket;
      port.listener = encsim::listen(*port.device, no_socket);
      if (port.listener)
        notice += "; encsim at " + port.listener->path();
      else
        notice += "; runs without an encsim socket: " + no_socket;
    }
    startup_notice(port_line(program, sp.base, notice));
    // Moving the Port leaves the device at its heap address, so the listener's reference stays
    // good.
    g_ports.push_back(std::move(port));
  }
}

void ports_stop() {
  std::vector<Port> ports;
  {
    std::lock_guard<std::mutex> lk(g_mu);
    // Emptying the table under the lock and closing afterwards keeps lookups from waiting on a
    // shutdown. Pointers from port_at() end here.
    ports.swap(g_ports);
    g_started = false;
  }
  for (Port& p : ports) close_port(p);
}

bool ports_refused() {
  std::lock_guard<std::mutex> lk(g_mu);
  return g_refused;
}

std::string ports_summary() {
  std::lock_guard<std::mutex> lk(g_mu);
  std::string out;
  for (Port& p : g_ports)
    out += (out.empty() ? "" : ", ") + port_name(p.device->base()) + " " + backend_word(*p.device);
  return out;
}

LptDevice* port_at(uint16_t base) {
  std::lock_guard<std::mutex> lk(g_mu);
  Port* p = find(base);
  return p ? p->device.get() : nullptr;
}

namespace {
// port_at() takes g_mu, which is not recursive, so call this without holding it.
SimBackend* simulated_at(uint16_t base) {
  LptDevice* device = port_at(base);
  return device ? dynamic_cast<SimBackend*>(&device->backend()) : nullptr;
}
}  // namespace

bool port_simulated(uint16_t base) { return simulated_at(base) != nullptr; }

bool set_simulated_lines(uint16_t base, uint8_t value) {
  SimBackend* sim = simulated_at(base);
  if (!sim) return false;
  sim->set_byte(value);
  return true;
}

LptDevice* add_sim_port(uint16_t base, int irq) {
  std::lock_guard<std::mutex> lk(g_mu);
  // An existing port is returned as it stands, real or simulated, and irq is ignored.
  if (Port* p = find(base)) return p->device.get();
  Port port;
  port.device = std::make_unique<LptDevice>(base, irq, std::make_unique<SimBackend>());
  g_ports.push_back(std::move(port));
  return g_ports.back().device.get();
}

void set_status_lines_hook(StatusLinesHook hook) { g_status_hook.store(hook); }

const char* program_status_lines() {
  // Loaded once, so the pointer tested is the one called even if another thread replaces the hook.
  StatusLinesHook hook = g_status_hook.load();
  return hook ? hook() : "";
}

}  // namespace pc
