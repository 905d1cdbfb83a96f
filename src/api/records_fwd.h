// Every record of the API, declared ahead: the records nest into each other.
#pragma once

namespace api {

class Client;

struct Account;
struct APIClient;
struct CloudIP;
struct Collaboration;
struct ConfigMap;
struct DatabaseServer;
struct DatabaseServerType;
struct DatabaseSnapshot;
struct FirewallPolicy;
struct FirewallRule;
struct Image;
struct Interface;
struct LoadBalancer;
struct Server;
struct ServerGroup;
struct ServerNewSize;
struct ServerType;
struct User;
struct Volume;
struct Zone;

}  // namespace api
