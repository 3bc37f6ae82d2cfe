// The reference for the OCPP-J round-trip benchmark: ocpp-rpc clients making the calls that the
// library's benchmark makes, one at a time per connection, in strict mode.
//   node rpc_client_bench.js URL CONNECTIONS SECONDS
// Prints {"roundTrips":N,"seconds":S} once every connection has called for SECONDS.
'use strict';

const { RPCClient } = require('ocpp-rpc');

const [url, connections, seconds] = [process.argv[2], Number(process.argv[3]), Number(process.argv[4])];

async function main() {
    const clients = [];
    for (let i = 0; i < connections; ++i) {
        const client = new RPCClient({
            endpoint: url,
            identity: `REF${i}`,
            protocols: ['ocpp1.6'],
            strictMode: true,
            reconnect: false,
        });
        await client.connect();
        await client.call('BootNotification', { chargePointVendor: 'Bench', chargePointModel: 'B1' });
        clients.push(client);
    }
    let roundTrips = 0;
    const start = process.hrtime.bigint();
    const end = start + BigInt(Math.round(seconds * 1e9));
    await Promise.all(clients.map(async (client) => {
        while (process.hrtime.bigint() < end) {
            await client.call('Heartbeat', {});
            ++roundTrips;
        }
    }));
    const elapsed = Number(process.hrtime.bigint() - start) / 1e9;
    await Promise.all(clients.map((client) => client.close()));
    process.stdout.write(JSON.stringify({ roundTrips, seconds: elapsed }) + '\n');
}

main().catch((error) => {
    process.stderr.write(`${error.stack}\n`);
    process.exit(1);
});
