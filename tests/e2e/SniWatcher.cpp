// sni-watcher: a minimal StatusNotifierItem host for tests, on the session
// bus named by DBUS_SESSION_BUS_ADDRESS.
//
//   sni-watcher serve              owns org.kde.StatusNotifierWatcher, says a
//                                  host is registered, records the items that
//                                  register and forgets those whose owner
//                                  leaves; prints "ready", then "registered
//                                  ITEM" / "unregistered ITEM" lines
//   sni-watcher items              prints the registered items; status 1 when
//                                  there are none
//   sni-watcher activate           a host's left click: the item's Activate
//   sni-watcher secondary-activate a host's middle click: SecondaryActivate
//   sni-watcher tooltip            prints the title of the item's tooltip
//   sni-watcher menu               reads the item's menu (com.canonical.dbusmenu
//                                  GetLayout) and prints its entries, one a
//                                  line: the label, or "-" for a separator
//   sni-watcher click LABEL        sends "clicked" to the menu entry LABEL
//
// The client commands act on the one registered item (status 1 when there is
// none or a call fails, with the reason on standard error).
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QObject>
#include <QStringList>

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr int callTimeoutMs = 10000;

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

}  // namespace

// The watcher service. Items are kept as "SERVICE/PATH", as desktop hosts
// list them.
class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    explicit Watcher(QDBusConnection bus) : owners_(this)
    {
        owners_.setConnection(bus);
        owners_.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        connect(&owners_, &QDBusServiceWatcher::serviceUnregistered, this, &Watcher::ownerLeft);
    }

    QStringList registeredItems() const { return items_; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public slots:
    // The argument is the item's bus name (its object then sits at
    // /StatusNotifierItem) or, as some items send, just its object path.
    void RegisterStatusNotifierItem(const QString &serviceOrPath, const QDBusMessage &message)
    {
        const bool isPath = serviceOrPath.startsWith(QLatin1Char('/'));
        const QString service = isPath ? message.service() : serviceOrPath;
        const QString item = service + (isPath ? serviceOrPath : QStringLiteral("/StatusNotifierItem"));
        if (items_.contains(item))
            return;
        items_.append(item);
        owners_.addWatchedService(service);
        say(QStringLiteral("registered ") + item);
        emit StatusNotifierItemRegistered(item);
    }

    void RegisterStatusNotifierHost(const QString &) {}

signals:
    void StatusNotifierItemRegistered(const QString &item);
    void StatusNotifierItemUnregistered(const QString &item);
    void StatusNotifierHostRegistered();

private:
    void ownerLeft(const QString &service)
    {
        owners_.removeWatchedService(service);
        for (const QString &item : QStringList(items_)) {
            if (item.startsWith(service + QLatin1Char('/'))) {
                items_.removeAll(item);
                say(QStringLiteral("unregistered ") + item);
                emit StatusNotifierItemUnregistered(item);
            }
        }
    }

    QStringList items_;
    QDBusServiceWatcher owners_;
};

namespace {

QDBusMessage call(const QDBusMessage &request)
{
    const QDBusMessage reply = QDBusConnection::sessionBus().call(request, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw std::runtime_error(qPrintable(request.member() + QStringLiteral(": ") + reply.errorName() +
                                            QStringLiteral(" ") + reply.errorMessage()));
    return reply;
}

// A property of a remote object, as the variant the bus carried.
QVariant property(const QString &service, const QString &path, const QString &interface, const QString &name)
{
    QDBusMessage request = QDBusMessage::createMethodCall(service, path, propertiesInterface, QStringLiteral("Get"));
    request << interface << name;
    return call(request).arguments().value(0).value<QDBusVariant>().variant();
}

struct Item {
    QString service;
    QString path;
};

QStringList registeredItems()
{
    return property(watcherService, watcherPath, watcherService, QStringLiteral("RegisteredStatusNotifierItems"))
        .toStringList();
}

Item theItem()
{
    const QStringList items = registeredItems();
    if (items.size() != 1)
        throw std::runtime_error(std::to_string(items.size()) + " items registered, expected 1");
    const QString &item = items.front();
    const qsizetype slash = item.indexOf(QLatin1Char('/'));
    return {item.left(slash), item.mid(slash)};
}

void callItem(const QString &method)
{
    const Item item = theItem();
    QDBusMessage request = QDBusMessage::createMethodCall(item.service, item.path, itemInterface, method);
    request << 0 << 0;
    call(request);
}

// The tooltip (sa(iiay)ss): icon name, icon pixmaps, title, text.
QString tooltipTitle()
{
    const Item item = theItem();
    const auto tip = property(item.service, item.path, itemInterface, QStringLiteral("ToolTip")).value<QDBusArgument>();
    QString iconName, title, text;
    tip.beginStructure();
    tip >> iconName;
    tip.beginArray();
    while (!tip.atEnd()) {
        int width = 0, height = 0;
        QByteArray pixels;
        tip.beginStructure();
        tip >> width >> height >> pixels;
        tip.endStructure();
    }
    tip.endArray();
    tip >> title >> text;
    tip.endStructure();
    return title;
}

// One entry of a dbusmenu layout, (ia{sv}av): id, properties, children.
struct MenuEntry {
    int id = 0;
    QVariantMap properties;
    QList<MenuEntry> children;
};

MenuEntry readEntry(const QDBusArgument &argument)
{
    MenuEntry entry;
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        entry.children.append(readEntry(child.variant().value<QDBusArgument>()));
    }
    argument.endArray();
    argument.endStructure();
    return entry;
}

struct Menu {
    QString service;
    QString path;
    MenuEntry root;
};

// Opens the item's menu as a host does: AboutToShow, then the whole layout.
Menu readMenu()
{
    const Item item = theItem();
    const QString path = property(item.service, item.path, itemInterface, QStringLiteral("Menu"))
                             .value<QDBusObjectPath>()
                             .path();
    QDBusMessage aboutToShow = QDBusMessage::createMethodCall(item.service, path, menuInterface,
                                                              QStringLiteral("AboutToShow"));
    aboutToShow << 0;
    call(aboutToShow);
    QDBusMessage getLayout = QDBusMessage::createMethodCall(item.service, path, menuInterface,
                                                            QStringLiteral("GetLayout"));
    getLayout << 0 << -1 << QStringList();
    const QDBusMessage reply = call(getLayout);
    return {item.service, path, readEntry(reply.arguments().value(1).value<QDBusArgument>())};
}

bool isSeparator(const MenuEntry &entry)
{
    return entry.properties.value(QStringLiteral("type")).toString() == QStringLiteral("separator");
}

bool isVisible(const MenuEntry &entry)
{
    return entry.properties.value(QStringLiteral("visible"), true).toBool();
}

void printMenu()
{
    for (const MenuEntry &entry : readMenu().root.children) {
        if (isVisible(entry))
            say(isSeparator(entry) ? QStringLiteral("-") : entry.properties.value(QStringLiteral("label")).toString());
    }
}

void clickMenuEntry(const QString &label)
{
    const Menu menu = readMenu();
    for (const MenuEntry &entry : menu.root.children) {
        if (!isSeparator(entry) && entry.properties.value(QStringLiteral("label")).toString() == label) {
            QDBusMessage event = QDBusMessage::createMethodCall(menu.service, menu.path, menuInterface,
                                                                QStringLiteral("Event"));
            event << entry.id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
            call(event);
            return;
        }
    }
    throw std::runtime_error("no menu entry \"" + label.toStdString() + "\"");
}

int serve(QCoreApplication &application)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        throw std::runtime_error("no session bus: " + bus.lastError().message().toStdString());
    Watcher watcher(bus);
    if (!bus.registerObject(watcherPath, &watcher,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                QDBusConnection::ExportAllProperties))
        throw std::runtime_error("cannot export " + watcherPath.toStdString());
    if (!bus.registerService(watcherService))
        throw std::runtime_error("cannot own " + watcherService.toStdString() + ": " +
                                 bus.lastError().message().toStdString());
    say(QStringLiteral("ready"));
    return application.exec();
}

int run(QCoreApplication &application, const QStringList &arguments)
{
    const QString command = arguments.value(1);
    if (command == QStringLiteral("serve"))
        return serve(application);
    if (command == QStringLiteral("items")) {
        const QStringList items = registeredItems();
        for (const QString &item : items)
            say(item);
        return items.isEmpty() ? 1 : 0;
    }
    if (command == QStringLiteral("activate"))
        callItem(QStringLiteral("Activate"));
    else if (command == QStringLiteral("secondary-activate"))
        callItem(QStringLiteral("SecondaryActivate"));
    else if (command == QStringLiteral("tooltip"))
        say(tooltipTitle());
    else if (command == QStringLiteral("menu"))
        printMenu();
    else if (command == QStringLiteral("click") && arguments.size() == 3)
        clickMenuEntry(arguments.at(2));
    else
        throw std::runtime_error("usage: sni-watcher serve|items|activate|secondary-activate|tooltip|menu|click LABEL");
    return 0;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    try {
        return run(application, application.arguments());
    } catch (const std::exception &error) {
        std::fprintf(stderr, "sni-watcher: %s\n", error.what());
        return 1;
    }
}

#include "SniWatcher.moc"
