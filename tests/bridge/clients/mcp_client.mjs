// The official MCP SDK as a client of the bridge's /mcp endpoint over streamable HTTP with the
// bridge token: initialize, list the tools, call each one, and the errors it must see.
import assert from "node:assert/strict";
import { test } from "node:test";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";
import { startTestServer } from "./test_server.mjs";

const program = process.env.VO_BRIDGE_TEST_SERVER;

async function connect(server, token) {
  const transport = new StreamableHTTPClientTransport(new URL(`${server.base}/mcp`), {
    requestInit: { headers: { Authorization: `Bearer ${token}` } },
  });
  const client = new Client({ name: "bridge-test", version: "1.0.0" });
  await client.connect(transport);
  return client;
}

const textOf = (result) => {
  assert.equal(result.isError, false);
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, "text");
  return result.content[0].text;
};

test("an MCP client initializes, lists and calls the four tools", async () => {
  const server = await startTestServer(program);
  try {
    const client = await connect(server, server.token);
    assert.deepEqual(client.getServerVersion(), { name: "velmora-ondrel", version: "0.1.0" });
    assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });

    const { tools } = await client.listTools();
    assert.deepEqual(
      tools.map((tool) => tool.name),
      ["dictation_status", "dictation_start", "dictation_last", "vocab_add"],
    );
    assert.equal(
      tools[1].description,
      "Start hands-free dictation. Shows the recording overlay \u2014 cannot run silently.",
    );
    assert.deepEqual(tools[3].inputSchema, {
      additionalProperties: false,
      properties: {
        misspellings: { description: "Words to replace with term", items: { type: "string" }, type: "array" },
        term: { description: "Correct spelling", type: "string" },
      },
      required: ["term"],
      type: "object",
    });

    const status = textOf(await client.callTool({ name: "dictation_status", arguments: {} }));
    assert.equal(
      status,
      '{\n  "bridgeEnabled": true,\n  "extensionConnected": true,\n  "focus": null,\n' +
        '  "model": "gpt-4o-mini-transcribe",\n  "phase": "idle",\n  "usageProfile": "balanced"\n}',
    );
    assert.equal(
      textOf(await client.callTool({ name: "dictation_last", arguments: {} })),
      '{"empty":true,"text":""}',
    );

    // The start waits for the main thread; meanwhile the server answers another call.
    await server.command("vocab");
    server.send("hold");
    let settled = false;
    const starting = client.callTool({ name: "dictation_start", arguments: {} }).finally(() => {
      settled = true;
    });
    const meanwhile = JSON.parse(textOf(await client.callTool({ name: "dictation_status", arguments: {} })));
    assert.equal(meanwhile.phase, "idle");
    assert.equal(settled, false, "the start answered before the main thread did");
    let released = "released 0";
    while (released === "released 0") released = await server.command("release");
    assert.deepEqual(JSON.parse(textOf(await starting)), {
      message: "Recording overlay is visible. Speak, then stop with Ctrl+Win+Space or release PTT.",
      phase: "recording",
      started: true,
    });
    await assert.rejects(client.callTool({ name: "dictation_start", arguments: {} }), (error) => {
      assert.equal(error.code, -32000);
      assert.match(error.message, /Dictation busy \(phase=recording\)\. Wait for idle before starting again\./);
      return true;
    });

    assert.equal(
      textOf(
        await client.callTool({
          name: "vocab_add",
          arguments: { term: "  Kubernetes ", misspellings: ["cooper netties", " kube ", ""] },
        }),
      ),
      '{"added":"Kubernetes","misspellings":["cooper netties","kube"]}',
    );
    assert.equal(await server.command("vocab"), "vocab Kubernetes=cooper netties,kube");

    await assert.rejects(client.callTool({ name: "dictation_nope", arguments: {} }), (error) => {
      assert.equal(error.code, -32000);
      assert.match(error.message, /Unknown tool: dictation_nope/);
      return true;
    });
    await assert.rejects(client.callTool({ name: "vocab_add", arguments: { term: "   " } }), (error) => {
      assert.equal(error.code, -32000);
      assert.match(error.message, /term is required/);
      return true;
    });
    await client.close();
  } finally {
    await server.stop();
  }
});

test("a client with the wrong token cannot connect", async () => {
  const server = await startTestServer(program);
  try {
    await assert.rejects(connect(server, "vo_not_the_token"), (error) => {
      assert.equal(error.code, 401);
      return true;
    });
  } finally {
    await server.stop();
  }
});
