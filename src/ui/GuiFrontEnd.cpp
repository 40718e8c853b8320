#include "ui/GuiFrontEnd.h"

namespace vk {

GuiFrontEnd::GuiFrontEnd(GuiPorts ports, const Deployment& deployment, ControllerOptions options,
                         bool useTray)
    : controller_({ports.timers, *this, ports.rcon, ports.availabilityWeb, ports.store, ports.profile,
                   dialog_, ports.files, ports.launcher, ports.statsWeb, ports.remoteServer},
                  deployment, options),
      form2_(controller_),
      about_(deployment.serviceSite),
      form1_(controller_, form2_, about_, useTray) {
    dialog_.SetFolder(options.languageFolder);
}

void GuiFrontEnd::Start() {
    form1_.show();
    controller_.StartUp();
    form2_.ShowRecord();
}

}  // namespace vk
