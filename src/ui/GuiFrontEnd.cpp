#include "ui/GuiFrontEnd.h"

namespace vk {

GuiFrontEnd::GuiFrontEnd(ServicePorts ports, const Deployment& deployment, ControllerOptions options,
                         bool useTray)
    : controller_({ports, *this, dialog_}, deployment, options),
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
