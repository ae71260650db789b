// The game rules under the names players know them by; a rule not in the
// table (a newer game, a mod's own) keeps its key.
const RULE_NAMES: Record<string, string> = {
  allowFireTicksAwayFromPlayer: "远离玩家时火焰蔓延",
  announceAdvancements: "进度通知",
  blockExplosionDropDecay: "方块爆炸掉落衰减",
  commandBlockOutput: "命令方块输出",
  commandModificationBlockLimit: "命令可修改的方块数量上限",
  disableElytraMovementCheck: "禁用鞘翅移动检测",
  disablePlayerMovementCheck: "禁用玩家移动检测",
  disableRaids: "禁用袭击",
  doDaylightCycle: "昼夜交替",
  doEntityDrops: "非生物实体掉落",
  doFireTick: "火焰蔓延",
  doImmediateRespawn: "立即重生",
  doInsomnia: "生成幻翼",
  doLimitedCrafting: "合成需要配方",
  doMobLoot: "生物战利品掉落",
  doMobSpawning: "生成生物",
  doPatrolSpawning: "生成灾厄巡逻队",
  doTileDrops: "方块掉落",
  doTraderSpawning: "生成流浪商人",
  doVinesSpread: "藤蔓蔓延",
  doWardenSpawning: "生成监守者",
  doWeatherCycle: "天气变化",
  drowningDamage: "溺水伤害",
  enderPearlsVanishOnDeath: "死亡时末影珍珠消失",
  fallDamage: "摔落伤害",
  fireDamage: "火焰伤害",
  forgiveDeadPlayers: "宽恕死亡玩家",
  freezeDamage: "冰冻伤害",
  globalSoundEvents: "全局声音事件",
  keepInventory: "死亡后保留物品栏",
  lavaSourceConversion: "熔岩源转换",
  logAdminCommands: "记录管理员命令",
  maxCommandChainLength: "命令连锁执行上限",
  maxCommandForkCount: "命令上下文数量上限",
  maxEntityCramming: "实体挤压上限",
  minecartMaxSpeed: "矿车最大速度",
  mobExplosionDropDecay: "生物爆炸掉落衰减",
  mobGriefing: "生物破坏",
  naturalRegeneration: "自然生命恢复",
  playersNetherPortalCreativeDelay: "创造模式下界传送门等待时间",
  playersNetherPortalDefaultDelay: "下界传送门等待时间",
  playersSleepingPercentage: "跳过夜晚所需入睡玩家比例",
  projectilesCanBreakBlocks: "弹射物可破坏方块",
  randomTickSpeed: "随机刻速率",
  reducedDebugInfo: "简化调试信息",
  sendCommandFeedback: "发送命令反馈",
  showDeathMessages: "显示死亡消息",
  snowAccumulationHeight: "积雪厚度上限",
  spawnChunkRadius: "出生点区块半径",
  spawnRadius: "重生点半径",
  spawnerBlocksEnabled: "刷怪笼启用",
  spectatorsGenerateChunks: "旁观者生成地形",
  tntExplodes: "TNT 可爆炸",
  tntExplosionDropDecay: "TNT 爆炸掉落衰减",
  universalAnger: "无差别愤怒",
  waterSourceConversion: "水源转换",
};

/** The rule's Chinese name, or its key when the table has none. */
export function ruleName(key: string): string {
  return Object.hasOwn(RULE_NAMES, key) ? RULE_NAMES[key] : key;
}

export function hasRuleName(key: string): boolean {
  return Object.hasOwn(RULE_NAMES, key);
}
